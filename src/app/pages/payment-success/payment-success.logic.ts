/** How the order travels, as the summary names it. */
export function deliveryMethodText(deliveryType: string | undefined): string {
  return deliveryType === 'W2P' ? 'Pargo Pick-Up Point' : 'Direct Delivery';
}

/** The confirmation function's answer, as far as the screen reads it. */
export interface ConfirmationAnswer {
  paymentSucess?: boolean;
  error?: unknown;
  errorType?: string | null;
  payload?: {
    orderNumber: number;
    orderTotals: { vatAmount: number; subTotal: number; deliveryCost: number; grandTotal: number };
    request: { deliveryType: string };
  };
}

/** An outcome of the confirmation: the screen's title and its alert. */
export interface Outcome {
  title: string;
  header: string;
  message: string;
  summary?: boolean;
  backToCart?: boolean;
}

/** The outcomes an answer gives, tested one after the other as the screen does. */
export function outcomesOf(answer: ConfirmationAnswer): Outcome[] {
  const outcomes: Outcome[] = [];
  const paid = answer.paymentSucess === true;
  if (paid && answer.error === null) {
    outcomes.push({
      title: 'Order Successfully Created',
      header: 'Order Successfully Created',
      message:
        'Your order has been successfully created. An email has been sent to the email you signed up with. Be sure to check your spam box if you dont receieve the email in the next 5 minutes.',
      summary: true,
    });
  }
  if (paid && answer.errorType === 'orderCreationError') {
    outcomes.push({
      title: 'Order Creation Failed',
      header: 'The Payment Has Failed',
      message:
        'The payment was successful but the order was not created. . An email has been sent to the administrator and the problem will be resolved shortly.',
    });
  }
  if (
    paid &&
    (answer.errorType === 'pargoAthenticationError' ||
      answer.errorType === 'pargoOrderCreationError')
  ) {
    outcomes.push({
      title: 'Order Created Successfully',
      header: 'The Payment Has Failed',
      message:
        'The order has been successfully created but the Pargo Collection has failed to create. An email has been sent to the administrator.',
    });
  }
  if (paid && answer.errorType === 'orderEmailError') {
    outcomes.push({
      title: 'Order Created Successfully',
      header:
        'The order has been successfully created and Pargo has been notified of the Order but your Order email has failed to be sent. An email has been sent to the administrator.',
      message: '',
    });
  }
  if (!paid) {
    outcomes.push({
      title: 'Payment Failed',
      header: 'The Payment Has Failed',
      message: 'The payment has failed to process. We will redirect you back to the Cart Page',
      backToCart: true,
    });
  }
  return outcomes;
}
