import type {
  DocumentData,
  FirestoreDataConverter,
  QueryDocumentSnapshot,
} from 'firebase/firestore';

/** A perfume of the catalogue: the document allProducts/{productID}. Prices are agent prices. */
export class Products {
  constructor(
    public productName: string,
    public stockQuantity: number,
    public price: number,
    public imageSrc: string,
    public productID: string,
    public size: string,
    public productType: string,
    public brandName: string,
    public isCommissionable: boolean,
    public isActive = true,
  ) {}
}

/** One product line of a sale an agent captures by hand. */
export class CaptureProducts {
  constructor(
    public productName = '',
    public quantity = 0,
    public productID = '',
    public price = 0,
  ) {}
}

/** A product from its stored fields; a missing isActive reads as active. */
export function productFromData(data: DocumentData): Products {
  return new Products(
    data['productName'],
    data['stockQuantity'],
    data['price'],
    data['imageSrc'],
    data['productID'],
    data['size'],
    data['productType'],
    data['brandName'],
    data['isCommissionable'],
    data['isActive'] ?? true,
  );
}

export const productConverter: FirestoreDataConverter<Products> = {
  toFirestore(product: Products): DocumentData {
    return { ...product };
  },
  fromFirestore(snapshot: QueryDocumentSnapshot): Products {
    return productFromData(snapshot.data());
  },
};
